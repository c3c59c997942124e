#include "ViewCommandsFixture.h"

#include "theme/SkinEngine.h"
#include "video/VideoExportDialog.h"

namespace commandstest
{
void ViewCommands::TearDown()
{
    zibroskin::SkinManager::get().useDefault();
    VideoExportDialog::setFactory ({});
}
} // namespace commandstest
