// The kit's utilities: the data folder and text conversion.
//
// Stands on: Boost.Filesystem and /proc/self/exe for the program's own folder.
// The data folder is "data" beside the executable unless ofSetDataPathRoot
// moves it (tests point it at a temporary folder).
#pragma once

#include <sstream>
#include <string>

#include "ofFileUtils.h"

// The path of `path` inside the data folder: relative to the working directory,
// or absolute when `makeAbsolute` is true. An absolute `path` is returned as it is.
std::string ofToDataPath(const of::filesystem::path& path, bool makeAbsolute = false);

void ofSetDataPathRoot(const of::filesystem::path& root);
of::filesystem::path ofGetDataPathRoot();

// The folder that holds the running executable.
of::filesystem::path ofGetExecutableDir();

template <class T>
std::string ofToString(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
