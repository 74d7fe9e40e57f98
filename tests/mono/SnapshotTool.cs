// The saved-game conformance peer: .NET's own BinaryFormatter (as Mono ships it) reading the files
// our codec writes and writing files our codec must read.
//
//   mono SnapshotTool.exe read  <file.bin>                 prints the snapshot as values text
//   mono SnapshotTool.exe write <values.txt> <file.bin>    writes a snapshot with these values
//
// Values text, one member a line, in declaration order, entries separated by single spaces:
//   boostersKeyList Lifes Gems ...
//   boosts 5 10 ...
//   level_stars 3 1 ...
//   scores 900 1200 ...
//   LevelsPlayed 2
//
// The lists are filled with Add, one entry at a time, as the game does, so their backing arrays
// are larger than their contents and the empty ones share the framework's empty array.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.Serialization;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

[Serializable]
public class ProgressSnapshot {
  public List<string> boostersKeyList;
  public List<int> boosts;
  public List<int> level_stars;
  public List<int> scores;
  public int LevelsPlayed;

  public ProgressSnapshot() {
    boostersKeyList = new List<string>();
    foreach (var key in new[] {"Lifes", "Gems", "ExtraMoves", "Stripes", "ExtraTime", "Bomb", "Colorful_bomb", "Hand",
                               "Random_color", "Packages"})
      boostersKeyList.Add(key);
    boosts = new List<int>();
    level_stars = new List<int>();
    scores = new List<int>();
    LevelsPlayed = 0;
  }
}

// Maps this tool's class to the names the game records in its files, and back.
sealed class NectarBinder : SerializationBinder {
  public const string Library = "NectarSocial, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
  public const string Class = "ProgressSnapshot";

  public override void BindToName(Type type, out string assemblyName, out string typeName) {
    if (type == typeof(ProgressSnapshot)) {
      assemblyName = Library;
      typeName = Class;
    } else {
      assemblyName = null;  // framework types keep their own names
      typeName = null;
    }
  }

  public override Type BindToType(string assemblyName, string typeName) {
    if (typeName == Class) {
      if (assemblyName != Library) throw new SerializationException("unexpected library '" + assemblyName + "'");
      return typeof(ProgressSnapshot);
    }
    if (assemblyName.StartsWith("mscorlib,")) return null;  // default resolution
    throw new SerializationException("unexpected type '" + typeName + "' in '" + assemblyName + "'");
  }
}

static class SnapshotTool {
  static int Main(string[] args) {
    try {
      if (args.Length == 2 && args[0] == "read") {
        Console.Out.Write(Format(Read(args[1])));
        return 0;
      }
      if (args.Length == 3 && args[0] == "write") {
        Write(Parse(File.ReadAllText(args[1])), args[2]);
        return 0;
      }
      Console.Error.WriteLine("usage: SnapshotTool.exe read <file.bin> | write <values.txt> <file.bin>");
      return 2;
    } catch (Exception e) {
      Console.Error.WriteLine(e.ToString());
      return 1;
    }
  }

  static BinaryFormatter Formatter() {
    var formatter = new BinaryFormatter();
    formatter.Binder = new NectarBinder();
    return formatter;
  }

  static ProgressSnapshot Read(string path) {
    using (var stream = File.OpenRead(path)) {
      object root = Formatter().Deserialize(stream);
      if (stream.Position != stream.Length)
        throw new SerializationException((stream.Length - stream.Position) + " bytes after the end of the graph");
      var snapshot = root as ProgressSnapshot;
      if (snapshot == null) throw new SerializationException("root is " + root.GetType());
      return snapshot;
    }
  }

  static void Write(ProgressSnapshot snapshot, string path) {
    using (var stream = File.Create(path)) Formatter().Serialize(stream, snapshot);
  }

  static string Format(ProgressSnapshot s) {
    var text = new StringBuilder();
    Line(text, "boostersKeyList", s.boostersKeyList);
    Line(text, "boosts", s.boosts);
    Line(text, "level_stars", s.level_stars);
    Line(text, "scores", s.scores);
    text.Append("LevelsPlayed ").Append(s.LevelsPlayed).Append('\n');
    return text.ToString();
  }

  static void Line<T>(StringBuilder text, string name, List<T> values) {
    text.Append(name);
    foreach (var v in values) text.Append(' ').Append(v);
    text.Append('\n');
  }

  static ProgressSnapshot Parse(string text) {
    var lines = text.Split(new[] {'\n'}, StringSplitOptions.RemoveEmptyEntries);
    if (lines.Length != 5) throw new FormatException("expected five lines, got " + lines.Length);
    var s = new ProgressSnapshot();
    s.boostersKeyList.Clear();
    foreach (var key in Entries(lines[0], "boostersKeyList")) s.boostersKeyList.Add(key);
    foreach (var v in Entries(lines[1], "boosts")) s.boosts.Add(int.Parse(v));
    foreach (var v in Entries(lines[2], "level_stars")) s.level_stars.Add(int.Parse(v));
    foreach (var v in Entries(lines[3], "scores")) s.scores.Add(int.Parse(v));
    var played = Entries(lines[4], "LevelsPlayed");
    if (played.Length != 1) throw new FormatException("LevelsPlayed takes one value");
    s.LevelsPlayed = int.Parse(played[0]);
    return s;
  }

  static string[] Entries(string line, string name) {
    var parts = line.Split(' ');
    if (parts[0] != name) throw new FormatException("expected '" + name + "', got '" + parts[0] + "'");
    var rest = new string[parts.Length - 1];
    Array.Copy(parts, 1, rest, 0, rest.Length);
    return rest;
  }
}
