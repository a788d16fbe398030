/*
 * Fills the version from the ARKVUE_VERSION build macros, with the debug flag set only when NDEBUG
 * is undefined, and formats it into the title.
 */
#include "ui/version.h"

VersionInfo ProgramVersion() {
    VersionInfo v;
    v.major = ARKVUE_VERSION_MAJOR;
    v.minor = ARKVUE_VERSION_MINOR;
    v.revision = ARKVUE_VERSION_TWEAK;
#ifndef NDEBUG
    v.debug = true;
#endif
    return v;
}

QString ApplicationTitle() {
    const VersionInfo v = ProgramVersion();
    return QString::asprintf("%s Version %i.%ir%i %s", "Morvanholt Arkvue", v.major, v.minor,
                             v.revision, v.debug ? "(Debug)" : "");
}
