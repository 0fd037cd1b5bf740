// Host passes over files shaped to expose costs that grow faster than the file: unsorted step
// times, many flexible bodies, many blocks without members.
#pragma once

namespace kvdbench {

void RegisterScaling();

}  // namespace kvdbench
