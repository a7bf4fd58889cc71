# numpy peer of mx_jacobi_100.qvs: eigh on 100 x 100, 20 calls.
import time
import numpy as np

rng = np.random.default_rng(7)
A = rng.random((100, 100))
S = A + A.T
t = time.perf_counter()
for _ in range(20):
    r = np.linalg.eigh(S)
t = time.perf_counter() - t
print("numpy eigh n=100: %.3f ms per call" % (t / 20 * 1000))
