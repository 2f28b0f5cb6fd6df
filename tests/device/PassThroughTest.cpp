#include "SimFixture.h"
TEST_F(SimFixture, Builds) {}
