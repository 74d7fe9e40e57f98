// Boost.JSON's sources, for the fuzz build (see the top-level CMakeLists.txt).
#include <boost/json/src.hpp>
