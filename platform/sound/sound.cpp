#include "platform/sound/sound.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/mfc/archive.h"

namespace plat {

namespace {

// The stream volume, the chosen device and the one asynchronous player.
std::atomic<uint32_t> g_volume{0xFFFFFFFFu};
std::mutex g_mutex;
std::string g_device;
std::atomic<uint64_t> g_generation{0};

struct Player {
  std::thread thread;
  ~Player() { Stop(); }
  void Stop() {
    ++g_generation;
    if (thread.joinable()) thread.join();
  }
};
Player g_player;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string Device() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_device.empty()) return g_device;
  const char* env = getenv("TOVRIK_SOUND_DEVICE");
  return env && *env ? env : "default";
}

// Writes the samples to the device; stops early when a newer sound began.
bool PlayWave(const WaveData& wave, uint64_t generation) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, Device().c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  snd_pcm_format_t format = wave.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, wave.channels, wave.rate, 1, 200000) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  size_t frameBytes = wave.channels * wave.bits / 8;
  size_t frames = wave.samples.size() / frameBytes;
  size_t done = 0;
  while (done < frames && g_generation == generation) {
    snd_pcm_uframes_t chunk = std::min<size_t>(frames - done, 4096);
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, wave.samples.data() + done * frameBytes, chunk);
    if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  if (g_generation == generation) snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  return true;
}

}  // namespace

uint32_t WaveOutGetVolume() { return g_volume; }
void WaveOutSetVolume(uint32_t volume) { g_volume = volume; }

void SetSoundDevice(const std::string& device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_device = device;
}

bool ParseWave(const std::vector<uint8_t>& bytes, WaveData& out) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool haveFormat = false;
  size_t pos = 12;
  // Walk the chunks; every size comes from the file and is checked against what is left.
  while (bytes.size() - pos >= 8) {
    const uint8_t* chunk = bytes.data() + pos;
    uint32_t size = Le32(chunk + 4);
    size_t body = pos + 8;
    size_t avail = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || avail < 16) return false;
      uint16_t tag = Le16(chunk + 8);
      out.channels = Le16(chunk + 10);
      out.rate = Le32(chunk + 12);
      out.bits = Le16(chunk + 22);
      if (tag != 1 || out.channels < 1 || out.channels > 2 || (out.bits != 8 && out.bits != 16) ||
          out.rate < 1000 || out.rate > 192000) {
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return false;
      size_t len = std::min<size_t>(size, avail);  // a short last chunk plays what is there
      out.samples.assign(bytes.begin() + body, bytes.begin() + body + len);
      size_t frameBytes = out.channels * out.bits / 8;
      out.samples.resize(out.samples.size() - out.samples.size() % frameBytes);
      return true;
    }
    if (size > avail) return false;
    pos = body + size + (size & 1);
  }
  return false;
}

void ApplyVolume(WaveData& wave, uint32_t volume) {
  uint32_t gain[2] = {volume & 0xFFFF, volume >> 16};
  if (gain[0] == 0xFFFF && gain[1] == 0xFFFF) return;
  size_t step = wave.bits / 8;
  for (size_t i = 0, n = 0; i + step <= wave.samples.size(); i += step, ++n) {
    uint32_t g = gain[wave.channels == 2 ? n % 2 : 0];
    if (wave.bits == 8) {
      int v = static_cast<int>(wave.samples[i]) - 128;
      wave.samples[i] = static_cast<uint8_t>(v * static_cast<int>(g) / 0xFFFF + 128);
    } else {
      int16_t v = static_cast<int16_t>(Le16(&wave.samples[i]));
      int32_t s = static_cast<int32_t>(v) * static_cast<int32_t>(g) / 0xFFFF;
      wave.samples[i] = static_cast<uint8_t>(s & 0xFF);
      wave.samples[i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
  }
}

bool PlaySound(const std::string& file, uint32_t flags) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(file);
  } catch (const FileException&) {
    return false;
  }
  WaveData wave;
  if (!ParseWave(bytes, wave)) return false;
  ApplyVolume(wave, g_volume);
  g_player.Stop();  // a newer sound ends the one playing
  uint64_t generation = g_generation;
  if (!(flags & SND_ASYNC)) return PlayWave(wave, generation);
  // The device is opened here so that a missing device is reported to the caller.
  snd_pcm_t* probe = nullptr;
  if (snd_pcm_open(&probe, Device().c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(probe);
  g_player.thread = std::thread([w = std::move(wave), generation] { PlayWave(w, generation); });
  return true;
}

void WaitForSound() {
  if (g_player.thread.joinable()) g_player.thread.join();
}

void ResetSound() {
  g_player.Stop();
  g_volume = 0xFFFFFFFFu;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_device.clear();
}

}  // namespace plat
