// Precompiled for the GoogleTest programs (ZR3_PCH).
#pragma once
#include <gtest/gtest.h>
