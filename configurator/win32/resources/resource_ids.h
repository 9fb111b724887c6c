// Resource numbers shared by the resource script and the program.
#pragma once

#define IDI_PROGRAM 1
// Toolbar picture strips, one per picture size; the number is the size.
#define IDB_TOOLBAR_32 32
#define IDB_TOOLBAR_40 40
#define IDB_TOOLBAR_48 48
#define IDB_TOOLBAR_64 64
