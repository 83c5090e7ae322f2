# Old files of the golden file's field forms: field j of every record drawn from the forms the
# golden file has at field j, in random layouts (separators, blanks, records over several
# lines and several to a line, CR LF and LF). Deterministic: file n uses seed n.
BEGIN { RS = "[ \t\r\n,]+" }
NF { position = count % 6; pool[position, size[position]++] = $0; count++ }
END {
  split(", | |  ,  | ,|,", separators, "|")
  for (file = 1; file <= files; file++) {
    srand(file)
    path = sprintf("%s/GEN%03d.POW", folder, file)
    text = ""
    for (record = 0; record < 255; record++) {
      if (rand() < 0.3) text = text "  "
      for (field = 0; field < 6; field++) {
        text = text pool[field, int(rand() * size[field])]
        if (field == 5) break
        text = text (rand() < 0.1 ? (rand() < 0.5 ? "\r\n" : "\n") : separators[1 + int(rand() * 5)])
      }
      if (rand() < 0.2 && record < 254) text = text separators[1 + int(rand() * 5)]
      else text = text (rand() < 0.5 ? "\r\n" : (rand() < 0.5 ? "\n" : "   \r\n"))
    }
    printf "%s", text > path
    close(path)
  }
}
