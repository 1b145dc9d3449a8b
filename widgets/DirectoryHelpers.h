#pragma once
// The desktop test of the start-up and two directory listers.

#include <QString>

// True when the program runs in an X11 desktop session (the first line of
// "echo $XDG_SESSION_TYPE" is exactly "x11"); false on the target PC, for any
// other answer, or when the shell does not run.
bool isDesktop_Platform();

// The recursive listing of a directory as a JSON object text: one member per
// listed directory ("." for the directory itself) holding its listing text.
// Empty when nothing was listed.
QString getStrDirInfo(const QString& directory);

// The names of the directory's sub-directories, each followed by ";".
QString getProDirInfo(const QString& directory);
