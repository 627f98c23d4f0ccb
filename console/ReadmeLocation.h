// Where the About box finds the README: beside the installed program wherever it was installed,
// in the source tree when the program runs from its build, else where the build meant to put it.
#pragma once

#include <QString>

// programFolder is the folder the running program lies in.
QString ReadmePath(const QString& programFolder);
