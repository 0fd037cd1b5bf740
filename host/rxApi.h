// Export marker of the result framework: its classes are visible across the shared-library boundary.
#pragma once

#define RX_API __attribute__((visibility("default")))
