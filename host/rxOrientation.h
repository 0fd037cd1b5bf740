// The record of one entity's rigid motion: a translation and z-x-z Euler angles in radians.
#pragma once

struct rxOrientation {
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
};
