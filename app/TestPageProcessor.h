#pragma once

#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/WebProcessor.h"

/** Stands in for the instrument until it is assembled: a web processor with its own window
    size rules (a fixed 400 x 300) that shows the hand-written test page embedded from
    resources/page/ and plays silence. */
class TestPageProcessor : public palvex::WebProcessor
{
  public:
    TestPageProcessor();
    ~TestPageProcessor() override;

  private:
    // Built after the base, whose connection only keeps a reference until a view asks.
    palvex::BinaryDataAssetServer assetServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestPageProcessor)
};
