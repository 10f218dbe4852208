// The COM server of the teletext outside components: the page renderer.
#include "platform/com/ComServer.h"
#include "platform/outside/TeletextRendererApi.h"
#include "platform/outside/teletext/TeletextRenderer.h"

namespace {

const com::ClassEntry kClasses[] = {
    {platform::outside::kClsidTeletextRenderer, nullptr, "Teletext Page Renderer", "Both",
     &teletext::CTeletextRenderer::CreateInstance},
};

}  // namespace

PRAVIX_COM_SERVER(kClasses)
