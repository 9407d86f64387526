/*
 * Checks the bitmap cache against real files: a failed load leaves the caller's bitmap alone and
 * logs why, and a successful one is kept under its path for later requests. Results are judged by
 * bitmap properties and captured log lines.
 */
#include "DialogTestSupport.h"

#include "dialogs/ImageCache.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using tessel_test::Logged;

class ImageCacheTest : public DialogTest
{
protected:
    ImageCache m_cache;
};

} // namespace

TEST_F(ImageCacheTest, FailuresReturnFalseLeaveOutAloneAndSayWhy)
{
    const std::string garbage = Resources() + "/images/broken.png";
    ASSERT_TRUE(tessel_test::WriteFile(garbage, "not a png at all"));
    struct Case
    {
        std::string path;
        std::string line;
    };
    const Case cases[] = {
        {"", "String empty ... returning empty bitmap"},
        {Resources() + "/images/missing.png", "Invalid path or file not exists ... returning empty bitmap"},
        {garbage, "Reading image from file '" + garbage + "' failed."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        tessel_test::ScopedLogCapture capture;
        // The odd size serves as a mark, since a bitmap replaced on failure would no longer be 3
        // by 5.
        wxBitmap out(3, 5);
        EXPECT_FALSE(m_cache.GetBitmap(c.path, out, wxBITMAP_TYPE_PNG));
        EXPECT_EQ(out.GetSize(), wxSize(3, 5));
        EXPECT_TRUE(Logged(capture.Log(), c.line));
    }
}

TEST_F(ImageCacheTest, LoadsOnceAndServesTheCachedBitmapWhateverTheType)
{
    const std::string path = WritePng("images/logo.png", 24, 12);
    wxBitmap first;
    {
        tessel_test::ScopedLogCapture capture;
        ASSERT_TRUE(m_cache.GetBitmap(path, first, wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(Logged(capture.Log(), "Cant find bitmap name in cache ... will create the new one"));
    }
    EXPECT_EQ(first.GetSize(), wxSize(24, 12));

    // With the file gone, the second request can only be served from the cache, and its JPEG type
    // plays no part.
    std::filesystem::remove(path);
    tessel_test::ScopedLogCapture capture;
    wxBitmap again;
    EXPECT_TRUE(m_cache.GetBitmap(path, again, wxBITMAP_TYPE_JPEG));
    EXPECT_EQ(again.GetSize(), wxSize(24, 12));
    EXPECT_FALSE(Logged(capture.Log(), "Cant find"));
}

// A failure must not be remembered: the same path is asked for before and after the file appears.
TEST_F(ImageCacheTest, FailedLoadsAreTriedAgain)
{
    const std::string path = Resources() + "/images/later.png";
    wxBitmap out;
    EXPECT_FALSE(m_cache.GetBitmap(path, out, wxBITMAP_TYPE_PNG));
    WritePng("images/later.png", 8, 8);
    EXPECT_TRUE(m_cache.GetBitmap(path, out, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(out.GetSize(), wxSize(8, 8));
}

TEST_F(ImageCacheTest, KeepsTheAlphaChannel)
{
    wxImage image(4, 4);
    image.InitAlpha();
    // Makes one pixel fully transparent, so the alpha channel carries real data.
    image.SetAlpha(0, 0, 0);
    const std::string path = Resources() + "/images/alpha.png";
    std::filesystem::create_directories(Resources() + "/images");
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    wxBitmap out;
    ASSERT_TRUE(m_cache.GetBitmap(path, out, wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(out.HasAlpha());
}
