#pragma once

#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/WebProcessor.h"

/** Stands in for the instrument's processor until it is assembled: a plain web processor (the
    default window size rules, a fixed 400 x 300) showing the embedded page, playing silence. */
class StandaloneProcessor : public palvex::WebProcessor
{
  public:
    StandaloneProcessor();
    ~StandaloneProcessor() override;

  private:
    // Built after the base, whose connection only keeps a reference until a view asks.
    palvex::BinaryDataAssetServer assetServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneProcessor)
};
