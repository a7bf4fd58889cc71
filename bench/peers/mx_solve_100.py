# numpy peer of mx_solve_100.qvs: solve on 100 x 100, 1000 calls.
import time
import numpy as np

rng = np.random.default_rng(7)
A = rng.random((100, 100))
b = rng.random(100)
t = time.perf_counter()
for _ in range(1000):
    r = np.linalg.solve(A, b)
t = time.perf_counter() - t
print("numpy solve n=100: %.3f ms per call" % (t / 1000 * 1000))
