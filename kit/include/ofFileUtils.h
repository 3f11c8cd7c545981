// The kit's path type.
//
// Stands on: Boost.Filesystem.
#pragma once

#include <boost/filesystem.hpp>

namespace of {
namespace filesystem = boost::filesystem;
}
