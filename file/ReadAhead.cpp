// The plug-in's read-ahead, which looks into and advises the open file, compiled once here.
#include "file/ReadAhead.h"

namespace kvd {

template class StridedReadAhead<KvdStream>;

}  // namespace kvd
