# numpy peer of mx_solve_300.qvs: solve on 300 x 300, 50 calls.
import time
import numpy as np

rng = np.random.default_rng(7)
A = rng.random((300, 300))
b = rng.random(300)
t = time.perf_counter()
for _ in range(50):
    r = np.linalg.solve(A, b)
t = time.perf_counter() - t
print("numpy solve n=300: %.3f ms per call" % (t / 50 * 1000))
