#pragma once

namespace abc
{
class Context;
}

// Points every data file at the installation folder or at the data folder of the database of this
// login (GV_CSYSTEM's INSTALL_DIR, DATAPATH and the user's OID). Opens nothing; a file takes its new
// name when it is next opened.
void SETALLFILENAME();

// Closes the data files of `context` (closing one that is not open is harmless).
void CLOSEALLFILES(abc::Context &context);
