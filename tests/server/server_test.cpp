#include <gtest/gtest.h>
#include "server_test_support.h"
