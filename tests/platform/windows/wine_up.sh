#!/bin/sh
# SPDX-License-Identifier: MIT
# A wine server with the prefix's services running, which stays until 20
# seconds after its last program (when a server runs already, that one
# serves). wine starts a server for a program when none runs and ends it as
# the last one ends; each new server has its first program start the
# prefix's services, which hold that program's standard output and error
# open until the server ends: a test reading them waits seconds for each
# run of telvaro.exe. Here the services start from a program whose output
# is /dev/null. Exit status: that of that program.
wineserver -p20 </dev/null >/dev/null 2>&1
WINEDEBUG=-all wine cmd /c exit </dev/null >/dev/null 2>&1
