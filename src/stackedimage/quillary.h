#pragma once

// Quillary's public interface: the view that shows a layered image stack, its
// configuration with the two presets, the container layer that draws the stack, and the
// interfaces through which it reads a stack.

#include "stackedimage/hbstackedimageview.h"
#include "stackedimage/jrstackedimageconfiguration.h"
#include "stackedimage/jrstackedimagecontainerlayer.h"
#include "stackedimage/layerstackprotocols.h"
