// Adaptive quantisation by visual masking: how much more error a block of the picture hides,
// from its own contrast, as a factor on the trellis's lambda.
#pragma once

namespace brindle::images {

// The factor for a luma block from its DCT coefficients (natural order): below 1 for flat
// blocks, where every ripple and block edge shows, above 1 for busy texture, which hides them.
float MaskingFactor(const float coefficients[64]);

}  // namespace brindle::images
