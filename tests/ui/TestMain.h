#pragma once

#include <QStringList>

// Errors that escaped an event handler during the tests, in order.
QStringList& escapedErrors();
