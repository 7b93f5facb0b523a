// Snapshots: the picture shown now, as a JPEG file.
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/File.h"
#include "player/engine/PlayEngine.h"
#include "player/engine/SnapshotHolder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {
constexpr int kJpegQuality = 80;

struct TjFree {
  void operator()(void* h) const { tjDestroy(h); }
};
}  // namespace

bool CPlayEngine::Snapshot(const std::string& strPath) {
  if (strPath.empty()) return false;
  return m_snapshot.Write(strPath, m_nPictureWidth, m_nPictureHeight);
}

namespace engine {

void SnapshotHolder::Keep(const AVFrame* pFrame) {
  platform::Guard g(m_cs);
  if (!m_pFrame) m_pFrame.reset(av_frame_alloc());
  if (!m_pFrame) return;
  av_frame_unref(m_pFrame.get());
  if (av_frame_ref(m_pFrame.get(), pFrame) < 0) m_pFrame.reset();
}

void SnapshotHolder::Clear() {
  platform::Guard g(m_cs);
  m_pFrame.reset();
}

bool SnapshotHolder::Write(const std::string& strPath, int nMaxWidth, int nMaxHeight) {
  std::vector<uint8_t> out;
  int nLen = 0;
  {
    platform::Guard g(m_cs);  // the video thread cannot replace the picture meanwhile
    if (!m_pFrame) return false;
    // The picture's own size where it is smaller than the size announced for
    // the source (a coded size above the visible one, a header that claims
    // more): the conversion never reads beyond its planes.
    const int w = std::min(nMaxWidth, m_pFrame->width);
    const int h = std::min(nMaxHeight, m_pFrame->height);
    if (w <= 0 || h <= 0) return false;
    const size_t nCapacity = static_cast<size_t>(w) * static_cast<size_t>(h) * 5;
    try {
      out.resize(nCapacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (CPlayEngine::FrameToJpeg(out.data(), static_cast<int>(std::min<size_t>(nCapacity, INT32_MAX)), &nLen,
                                 m_pFrame.get(), w, h) != 0) {
      return false;
    }
  }
  platform::File file;
  if (!file.Open(strPath, platform::File::kWrite | platform::File::kCreate)) return false;
  return file.Write(out.data(), static_cast<size_t>(nLen)) == static_cast<size_t>(nLen);
}

}  // namespace engine

int CPlayEngine::FrameToJpeg(uint8_t* pOut, int nCapacity, int* pnLen, const AVFrame* pFrame, int nWidth,
                             int nHeight) {
  if (pFrame == nullptr || pOut == nullptr || pnLen == nullptr || nWidth <= 0 || nHeight <= 0 || nCapacity <= 0) {
    return -1;
  }
  if (nWidth > pFrame->width || nHeight > pFrame->height) return -1;
  const int nSize = av_image_get_buffer_size(AV_PIX_FMT_RGB24, nWidth, nHeight, 1);
  if (nSize < 0) return -1;
  std::unique_ptr<uint8_t, decltype(&av_free)> rgb(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(nSize))),
                                                   &av_free);
  if (!rgb) return -1;
  // The scaler reads the picture in its own layout and writes red, green, blue,
  // the order the compressor is told to read.
  ffmpeg::SwsPtr sws(sws_getCachedContext(nullptr, nWidth, nHeight, static_cast<AVPixelFormat>(pFrame->format), nWidth,
                                          nHeight, AV_PIX_FMT_RGB24, SWS_X, nullptr, nullptr, nullptr));
  ffmpeg::FramePtr dst(av_frame_alloc());
  if (!sws || !dst) return -1;
  av_image_fill_arrays(dst->data, dst->linesize, rgb.get(), AV_PIX_FMT_RGB24, nWidth, nHeight, 1);
  sws_scale(sws.get(), pFrame->data, pFrame->linesize, 0, nHeight, dst->data, dst->linesize);
  return EncodeJpeg(pOut, nCapacity, pnLen, rgb.get(), nWidth, nHeight) == 0 ? 0 : -1;
}

int CPlayEngine::EncodeJpeg(uint8_t* pOut, int nCapacity, int* pnLen, const uint8_t* pRgb, int nWidth, int nHeight) {
  if (nCapacity <= 0 || pnLen == nullptr || pOut == nullptr || pRgb == nullptr) return -1;
  std::unique_ptr<void, TjFree> tj(tjInitCompress());
  if (!tj) return -1;
  const unsigned long nBufSize = tjBufSize(nWidth, nHeight, TJSAMP_444);
  std::unique_ptr<unsigned char, decltype(&tjFree)> buf(tjAlloc(static_cast<int>(nBufSize)), &tjFree);
  if (!buf) return -1;
  unsigned char* pJpeg = buf.get();
  unsigned long nJpegSize = nBufSize;
  const int r = tjCompress2(tj.get(), pRgb, nWidth, nWidth * 3, nHeight, TJPF_RGB, &pJpeg, &nJpegSize, TJSAMP_444,
                            kJpegQuality, TJFLAG_NOREALLOC);
  if (r != 0 || nJpegSize > static_cast<unsigned long>(nCapacity)) return -1;
  std::copy_n(pJpeg, nJpegSize, pOut);
  *pnLen = static_cast<int>(nJpegSize);
  return 0;
}
