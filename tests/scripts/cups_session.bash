# Sourced by the windowed printing scripts (not a test itself), after xvfb_session: a private
# cupsd in the work folder with a PDF queue "Office" that is the default, reached through
# CUPS_SERVER; its output is $pdf. The server stops with the script.
for tool in cupsd lpadmin pdftotext; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
chmod 755 "$work"  # the print server's filters run as lp
before_cleanup() { "$src/scripts/cups-private" stop "$work/cups" >/dev/null 2>&1; }
sock=$("$src/scripts/cups-private" start "$work/cups") || { echo "cupsd did not start"; exit 1; }
"$src/scripts/cups-private" pdf "$work/cups" Office
CUPS_SERVER=$sock lpadmin -d Office
export CUPS_SERVER=$sock
pdf=$work/cups/out/Office.pdf
