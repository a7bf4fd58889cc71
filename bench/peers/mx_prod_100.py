# numpy peer of mx_prod_100.qvs: A @ B on 100 x 100, 400 calls.
import time
import numpy as np

rng = np.random.default_rng(7)
A = rng.random((100, 100))
B = rng.random((100, 100))
t = time.perf_counter()
for _ in range(400):
    r = A @ B
t = time.perf_counter() - t
print("numpy A @ B n=100: %.3f ms per call" % (t / 400 * 1000))
