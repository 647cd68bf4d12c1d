"""Training for photomend's learned damage detector.

Everything here runs offline with Debian's python3-torch; the programs themselves only load the
exported ONNX file through OpenCV's DNN module.
"""
