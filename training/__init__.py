"""Training for photomend's learned damage detector.

Everything here runs offline with Debian's python3-torch; the programs themselves only load the
exported ONNX file through OpenCV's DNN module.
"""

import os

# The training shares a couple of cores with other work; OpenMP threads that spin while they
# wait for each other then waste most of them (a training step ran five times slower).
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
