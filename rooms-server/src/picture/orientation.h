#pragma once
// A photo's orientation: cameras store the sensor's rows and say in the Exif data how to turn
// them, and viewers turn the picture so.

#include "picture/picture.h"

#include <string_view>

namespace ruvo::rooms {

// The orientation (1 to 8, as Exif numbers them) that an APP1 segment's data holds; 1 (as
// stored) for anything else.
int exif_orientation(std::string_view segment);

// The picture turned and mirrored as `orientation` says.
Picture upright(Picture picture, int orientation);

}  // namespace ruvo::rooms
