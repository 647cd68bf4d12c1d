"""Small rewrites that make torch's ONNX export load in OpenCV 4.6's importer."""
import onnx
from onnx import numpy_helper


def inline_identity_initializers(path):
    """Replace Identity nodes that merely alias an initializer by a copy of that initializer.

    torch's exporter shares equal constant tensors (for instance the zero biases of freshly
    folded batch norms) through Identity nodes, and OpenCV 4.6 cannot import an Identity whose
    input is a constant.
    """
    model = onnx.load(path)
    graph = model.graph
    inits = {t.name: t for t in graph.initializer}
    keep = []
    for node in graph.node:
        if node.op_type == "Identity" and node.input[0] in inits:
            array = numpy_helper.to_array(inits[node.input[0]])
            graph.initializer.append(numpy_helper.from_array(array.copy(), node.output[0]))
        else:
            keep.append(node)
    del graph.node[:]
    graph.node.extend(keep)
    onnx.save(model, path)
