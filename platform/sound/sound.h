// Wave playback through ALSA. The volume is this program's own stream volume (samples are
// scaled before they are written); the system mixer is never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Flags of the sound-playing call.
enum : uint32_t {
  SND_SYNC = 0x0000,
  SND_ASYNC = 0x0001,
  SND_FILENAME = 0x20000,
};

// Stream volume: low word left, high word right, 0xFFFF each at full volume.
uint32_t WaveOutGetVolume();
void WaveOutSetVolume(uint32_t volume);

// The ALSA device ("default" unless TOVRIK_SOUND_DEVICE or this call chose another).
void SetSoundDevice(const std::string& device);

// Plays a wave file; SND_ASYNC returns at once (a newer sound stops an older one).
// False when the file is no playable wave or the device cannot be opened.
bool PlaySound(const std::string& file, uint32_t flags);
// Waits for an asynchronous sound to end (tests, shut-down).
void WaitForSound();

struct WaveData {
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned bits = 0;  // 8 or 16
  std::vector<uint8_t> samples;
};
// Reads a RIFF/WAVE PCM file image; false when it is not one this player can play.
bool ParseWave(const std::vector<uint8_t>& bytes, WaveData& out);
// Scales samples by the stream volume in place.
void ApplyVolume(WaveData& wave, uint32_t volume);

// Stops any sound and restores the defaults (tests).
void ResetSound();

}  // namespace plat
