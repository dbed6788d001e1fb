#pragma once
// The engine's log category, "lumeno.imaging". Like every category of the
// program it shows nothing unless QT_LOGGING_RULES asks for it
// (QT_LOGGING_RULES="lumeno.*.debug=true").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcImaging)
