// Makes the Launcher's interface sounds of one product at build time: nine short WAV sounds
// (16-bit mono, 22050 Hz) and the looped install music as Ogg Vorbis, all synthesised from the
// note lists below. Each product has its own voice: warm struck bells for the main game, a low
// organ in a minor key for the second, bright filtered pulses for the third.
//
//   make_sounds <product: qor | gm3 | kv2> <output folder>
//
// The output is the same on every run (no randomness), so the build is reproducible.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "shared/Ogg/OggEncoding.h"

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// How a product's notes sound: partials (ratio, level) and the attack and decay of each note.
struct Voice {
  std::vector<std::pair<double, double>> partials;
  double attack;    // seconds
  double decay;     // time constant of the exponential decay, seconds
  double vibrato;   // depth in semitones
  bool pulse;       // a band-limited square wave in place of the partials
};

struct Note {
  double start;     // seconds
  double length;    // seconds
  double semitone;  // above A 440
  double level;     // 0 to 1
};

double Frequency(double semitone) { return 440.0 * std::pow(2.0, semitone / 12.0); }

// One note's sample at time t (seconds since the note began).
double NoteSample(const Voice& voice, const Note& note, double t) {
  if (t < 0 || t > note.length + 5 * voice.decay) return 0;
  double envelope = t < voice.attack ? t / voice.attack : std::exp(-(t - voice.attack) / voice.decay);
  // Notes end softly: a 30 ms release after their length.
  if (t > note.length) envelope *= std::max(0.0, 1.0 - (t - note.length) / 0.03);
  const double f = Frequency(note.semitone) *
                   std::pow(2.0, voice.vibrato * std::sin(2 * kPi * 5.5 * t) / 12.0);
  double value = 0;
  if (voice.pulse) {
    for (int k = 1; k <= 9; k += 2) value += std::sin(2 * kPi * f * k * t) / k;
    value *= 0.6;
  } else {
    for (const auto& [ratio, level] : voice.partials) value += level * std::sin(2 * kPi * f * ratio * t);
  }
  return envelope * note.level * value;
}

std::vector<float> Render(const Voice& voice, const std::vector<Note>& notes, double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double value = 0;
    for (const Note& note : notes) value += NoteSample(voice, note, t - note.start);
    samples[i] = static_cast<float>(value);
  }
  // Normalise to 0.7 of full scale and fade the last 20 ms so that no sound ends on a click.
  float peak = 1e-6f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  const size_t fade = kRate / 50;
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] *= 0.7f / peak;
    if (i + fade > samples.size()) samples[i] *= static_cast<float>(samples.size() - i) / fade;
  }
  return samples;
}

void PutLittle(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& path, const std::vector<float>& samples) {
  std::string out = "RIFF";
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  PutLittle(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  PutLittle(out, 16, 4);
  PutLittle(out, 1, 2);  // PCM
  PutLittle(out, 1, 2);  // mono
  PutLittle(out, kRate, 4);
  PutLittle(out, kRate * 2, 4);
  PutLittle(out, 2, 2);
  PutLittle(out, 16, 2);
  out += "data";
  PutLittle(out, dataBytes, 4);
  for (float s : samples) {
    const auto value = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
    PutLittle(out, static_cast<uint16_t>(value), 2);
  }
  std::ofstream file(path, std::ios::binary);
  file << out;
  return static_cast<bool>(file);
}

// The sounds of one product: its voice, the notes of each sound and the install music's chords.
struct Palette {
  Voice voice;
  Voice pad;
  int key;                          // semitones above A 440 of the tonic
  std::vector<int> scale;           // steps of the key's scale
  std::vector<std::vector<int>> chords;  // the music's chords, scale degrees
};

Palette PaletteOf(const std::string& product) {
  if (product == "gm3") {
    return {{{{1, 1.0}, {2, 0.5}, {3, 0.3}, {4, 0.2}, {6, 0.1}}, 0.02, 0.35, 0.1, false},
            {{{1, 1.0}, {2, 0.4}, {3, 0.25}, {5, 0.1}}, 1.2, 4.0, 0.05, false},
            -9,
            {0, 2, 3, 5, 7, 8, 10},
            {{0, 2, 4}, {5, 7, 9}, {3, 5, 7}, {4, 6, 8}}};
  }
  if (product == "kv2") {
    return {{{}, 0.004, 0.12, 0.0, true},
            {{{1, 1.0}, {1.005, 0.8}, {2, 0.3}, {3.01, 0.15}}, 1.5, 5.0, 0.02, false},
            -4,
            {0, 2, 4, 7, 9, 12, 14},
            {{0, 2, 4}, {3, 5, 7}, {5, 7, 9}, {4, 6, 8}}};
  }
  return {{{{1, 1.0}, {2.76, 0.45}, {5.4, 0.2}, {8.9, 0.08}}, 0.003, 0.45, 0.0, false},
          {{{1, 1.0}, {2, 0.35}, {3, 0.2}, {4, 0.08}}, 1.0, 4.5, 0.04, false},
          -7,
          {0, 2, 4, 5, 7, 9, 11},
          {{0, 2, 4}, {3, 5, 7}, {5, 7, 9}, {4, 6, 8}}};
}

// The semitone of a scale degree (degrees past the scale climb into the next octave).
double Degree(const Palette& palette, int degree, int octave = 0) {
  const int size = static_cast<int>(palette.scale.size());
  const int step = palette.scale[static_cast<size_t>(((degree % size) + size) % size)];
  const int above = (degree >= 0 ? degree / size : (degree - size + 1) / size) + octave;
  return palette.key + step + 12 * above;
}

struct Sound {
  const char* name;
  double seconds;
  std::vector<Note> notes;
};

std::vector<Sound> SoundsOf(const Palette& p) {
  return {
      {"Hover.wav", 0.08, {{0, 0.03, Degree(p, 4, 2), 0.5}}},
      {"PageLink.wav", 0.16, {{0, 0.05, Degree(p, 0, 2), 0.7}, {0.04, 0.05, Degree(p, 4, 1), 0.5}}},
      {"ExternalLink.wav",
       0.35,
       {{0, 0.08, Degree(p, 0, 1), 0.7}, {0.08, 0.08, Degree(p, 2, 1), 0.7},
        {0.16, 0.12, Degree(p, 4, 1), 0.8}}},
      {"Eula.wav", 0.9, {{0, 0.5, Degree(p, 2, 1), 0.6}, {0.12, 0.5, Degree(p, 4, 1), 0.5}}},
      {"Startup.wav",
       1.8,
       {{0, 0.9, Degree(p, 0), 0.8}, {0.15, 0.8, Degree(p, 2), 0.7}, {0.3, 0.8, Degree(p, 4), 0.7},
        {0.45, 1.0, Degree(p, 0, 1), 0.9}, {0.6, 1.0, Degree(p, 2, 1), 0.5}}},
      {"BeginInstall.wav",
       1.2,
       {{0, 0.2, Degree(p, 0, 1), 0.7}, {0.12, 0.2, Degree(p, 2, 1), 0.7},
        {0.24, 0.2, Degree(p, 4, 1), 0.7}, {0.36, 0.6, Degree(p, 0, 2), 0.9}}},
      {"InstallFailed.wav",
       1.0,
       {{0, 0.3, Degree(p, 4), 0.8}, {0.2, 0.3, Degree(p, 3), 0.8}, {0.4, 0.5, Degree(p, -2), 0.9}}},
      {"BuildOptimized.wav",
       1.6,
       {{0, 0.3, Degree(p, 0, 1), 0.7}, {0.15, 0.3, Degree(p, 4, 1), 0.7},
        {0.3, 1.0, Degree(p, 0, 2), 0.9}, {0.3, 1.0, Degree(p, 2, 1), 0.5}}},
      {"PlayButton.wav",
       1.1,
       {{0, 0.6, Degree(p, 0), 0.8}, {0, 0.6, Degree(p, 4), 0.6}, {0.1, 0.7, Degree(p, 0, 1), 0.9},
        {0.2, 0.7, Degree(p, 4, 1), 0.6}}},
  };
}

// The install music: the palette's four chords, four seconds each, held by the pad voice with a
// slow arpeggio of the main voice on top; 16 seconds that loop without a seam.
std::string InstallMusic(const Palette& p) {
  constexpr double kChord = 4.0;
  std::vector<Note> pad;
  std::vector<Note> arpeggio;
  for (size_t c = 0; c < p.chords.size(); ++c) {
    const auto& chord = p.chords[c];
    const double start = static_cast<double>(c) * kChord;
    for (int degree : chord) pad.push_back({start, kChord, Degree(p, degree, -1), 0.25});
    for (int i = 0; i < 8; ++i) {
      arpeggio.push_back({start + i * 0.5, 0.4, Degree(p, chord[static_cast<size_t>(i % 3)], i < 4 ? 0 : 1), 0.12});
    }
  }
  const double length = kChord * static_cast<double>(p.chords.size());
  const long frames = static_cast<long>(length * kRate);
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  float peak = 1e-6f;
  for (long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double l = 0, r = 0;
    // Each note also sounds one loop later, so that the notes near the end carry on into the
    // start of the loop.
    for (size_t n = 0; n < pad.size(); ++n) {
      const double value = NoteSample(p.pad, pad[n], t - pad[n].start) +
                           NoteSample(p.pad, pad[n], t + length - pad[n].start);
      (n % 2 == 0 ? l : r) += value;
      (n % 2 == 0 ? r : l) += 0.6 * value;
    }
    for (size_t n = 0; n < arpeggio.size(); ++n) {
      const double value = NoteSample(p.voice, arpeggio[n], t - arpeggio[n].start) +
                           NoteSample(p.voice, arpeggio[n], t + length - arpeggio[n].start);
      (n % 2 == 0 ? l : r) += value;
      (n % 2 == 0 ? r : l) += 0.4 * value;
    }
    left[static_cast<size_t>(i)] = static_cast<float>(l);
    right[static_cast<size_t>(i)] = static_cast<float>(r);
    peak = std::max({peak, std::fabs(left[static_cast<size_t>(i)]), std::fabs(right[static_cast<size_t>(i)])});
  }
  return Shared::Ogg::EncodeOggSamples(
      2, kRate, frames,
      [&](long frame, int channel) {
        return 0.6f / peak * (channel == 0 ? left : right)[static_cast<size_t>(frame)];
      },
      1, 0.2f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sounds <qor|gm3|kv2> <output folder>\n");
    return 2;
  }
  const std::string folder = argv[2];
  const Palette palette = PaletteOf(argv[1]);
  for (const Sound& sound : SoundsOf(palette)) {
    if (!WriteWav(folder + "/" + sound.name, Render(palette.voice, sound.notes, sound.seconds))) {
      std::fprintf(stderr, "make_sounds: cannot write %s\n", sound.name);
      return 1;
    }
  }
  const std::string music = InstallMusic(palette);
  std::ofstream file(folder + "/InstallLoop.ogg", std::ios::binary);
  file << music;
  if (music.empty() || !file) {
    std::fprintf(stderr, "make_sounds: cannot write InstallLoop.ogg\n");
    return 1;
  }
  return 0;
}
