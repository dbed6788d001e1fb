/*
 * Defines the engine's log category with warnings as its default threshold.
 */
#include "imaging/log.h"

Q_LOGGING_CATEGORY(lcImaging, "lumeno.imaging", QtWarningMsg)
