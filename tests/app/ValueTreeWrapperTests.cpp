/*
 * Checks that a wrapper made from a type name alone is unbound.
 */
#include "app/ValueTreeWrapper.h"
#include <gtest/gtest.h>
TEST (Smoke, Builds) { ValueTreeWrapper w ("X"); EXPECT_FALSE (w.isBound()); }
