"""A small U-Net that labels each pixel as damage or not.

The detector runs on 2 cores inside OpenCV's DNN module, so almost all of the work happens at
reduced resolution. Full resolution only gets one thin convolution on the way in and one on the way
out: enough to place a 1 px scratch exactly. The context that tells a long scratch from an object
outline comes from the coarse levels, where wide layers are cheap.
"""
import torch
import torch.nn as nn
import torch.nn.functional as F

# Encoder channels at full, 1/2, 1/4, 1/8 and 1/16 resolution, and decoder channels at full, 1/2,
# 1/4 and 1/8 resolution. The decoder is kept narrow: its joins read two stacked inputs, which
# makes them the costliest convolutions per pixel.
ENCODER_WIDTHS = (8, 12, 24, 48, 96)
DECODER_WIDTHS = (8, 8, 12, 24)


def conv_bn_relu(cin, cout):
    return nn.Sequential(
        nn.Conv2d(cin, cout, 3, padding=1, bias=False),
        nn.BatchNorm2d(cout),
        nn.ReLU(inplace=True),
    )


def double_conv(cin, cout):
    return nn.Sequential(conv_bn_relu(cin, cout), conv_bn_relu(cout, cout))


class DamageUNet(nn.Module):
    """Input 1x3xHxW RGB in [0,1]; output 1x1xHxW damage probability.

    H and W must be divisible by 2 ** (len(encoder) - 1).
    """

    def __init__(self, encoder=ENCODER_WIDTHS, decoder=DECODER_WIDTHS):
        super().__init__()
        assert len(decoder) == len(encoder) - 1
        self.stem = conv_bn_relu(3, encoder[0])
        self.down = nn.ModuleList(
            double_conv(encoder[i], encoder[i + 1]) for i in range(len(encoder) - 1))
        # Each join takes the next coarser result, upsampled, beside the encoder's skip at its own
        # level; it runs from the coarsest level to full resolution.
        ups = []
        coarser = encoder[-1]
        for level in range(len(decoder) - 1, -1, -1):
            ups.append(conv_bn_relu(coarser + encoder[level], decoder[level]))
            coarser = decoder[level]
        self.up = nn.ModuleList(ups)
        self.out = nn.Conv2d(decoder[0], 1, 1)

    @staticmethod
    def upsample(x):
        return F.interpolate(x, scale_factor=2.0, mode="bilinear", align_corners=False)

    def logits(self, x):
        skips = [self.stem(x)]
        for block in self.down:
            skips.append(block(F.max_pool2d(skips[-1], 2)))
        y = skips.pop()
        for block in self.up:
            y = block(torch.cat([self.upsample(y), skips.pop()], 1))
        return self.out(y)

    def forward(self, x):
        return torch.sigmoid(self.logits(x))


def parameter_count(model):
    return sum(p.numel() for p in model.parameters())
