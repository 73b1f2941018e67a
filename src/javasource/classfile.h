#pragma once
// What a compiled class file says about itself: its own binary name, read
// from the constant pool entry that its this_class index names.
#include <string>

namespace javasource {

// The binary name of the class in `bytes` with dots between its package
// parts ("a.b.Outer$Inner"); empty when the bytes are no readable class file.
std::string classNameOf(const std::string &bytes);

// The package part of a binary name ("a.b" for "a.b.Outer$Inner"); empty
// for a class in the unnamed package.
std::string packageOfClass(const std::string &binaryName);

} // namespace javasource
