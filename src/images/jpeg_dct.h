// The forward 8x8 DCT of JPEG, in floating point (the Arai-Agui-Nakajima factorisation).
#pragma once

namespace brindle::images {

// The orthonormal 2-D DCT-II of an 8x8 block of level-shifted samples (row by row), which is
// JPEG's own scaling: out[v * 8 + u] is the coefficient a decoder multiplies by its basis.
void ForwardDCT(const float in[64], float out[64]);

}  // namespace brindle::images
