#pragma once

// The files under resources/ compiled into the plug-in, each as its bytes and their
// count. The build generates the definitions (cmake/QuorvelResources.cmake).
namespace Zundo
{
extern const unsigned char temp1[];  // the maker's logo, PNG 86 x 64
extern const int temp1Size;
extern const unsigned char temp2[];  // Assistant Regular
extern const int temp2Size;
extern const unsigned char temp3[];  // the wordmark, PNG 292 x 32
extern const int temp3Size;
extern const unsigned char temp4[];  // Share-Tech Regular
extern const int temp4Size;
extern const unsigned char temp5[];  // Assistant Bold
extern const int temp5Size;
extern const unsigned char temp6[];  // the clear icon, PNG 32 x 32
extern const int temp6Size;
} // namespace Zundo
