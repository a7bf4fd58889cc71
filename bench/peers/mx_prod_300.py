# numpy peer of mx_prod_300.qvs: A @ B on 300 x 300, 20 calls.
import time
import numpy as np

rng = np.random.default_rng(7)
A = rng.random((300, 300))
B = rng.random((300, 300))
t = time.perf_counter()
for _ in range(20):
    r = A @ B
t = time.perf_counter() - t
print("numpy A @ B n=300: %.3f ms per call" % (t / 20 * 1000))
