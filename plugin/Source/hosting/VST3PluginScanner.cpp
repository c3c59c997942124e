#include "hosting/VST3PluginScanner.h"

void VST3PluginScanner::loadScanCache() { ++cacheLoads; }
void VST3PluginScanner::saveScanCache() { ++cacheSaves; }
void VST3PluginScanner::closeAllEditors() { ++editorCloses; }
