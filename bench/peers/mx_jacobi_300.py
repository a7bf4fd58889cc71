# numpy peer of mx_jacobi_300.qvs: eigh on 300 x 300, 2 calls.
import time
import numpy as np

rng = np.random.default_rng(7)
A = rng.random((300, 300))
S = A + A.T
t = time.perf_counter()
for _ in range(2):
    r = np.linalg.eigh(S)
t = time.perf_counter() - t
print("numpy eigh n=300: %.3f ms per call" % (t / 2 * 1000))
