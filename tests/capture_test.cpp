// The capture tool as its users run it.
#include <gtest/gtest.h>
