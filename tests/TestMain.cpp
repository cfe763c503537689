#include "support/ScopedTestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const hoven::test::ScopedTestHome testHome;

    // Parameters, value trees and the processor expect JUCE's message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
