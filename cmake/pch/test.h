// core.h and GoogleTest.
#pragma once

#include "core.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
