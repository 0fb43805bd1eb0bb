// gui.h and GoogleTest.
#pragma once

#include "gui.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
