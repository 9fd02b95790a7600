import QtQuick
import QtQuick.Controls
import Verbisle.Markdown

// One message that holds every kind of element the Markdown view shows.
ApplicationWindow {
    width: 900
    height: 2400
    visible: true
    Material.theme: showcaseDark ? Material.Dark : Material.Light
    color: showcaseDark ? "#1c1b1f" : "#ffffff"

    MarkdownView {
        x: 24
        y: 16
        width: parent.width - 48
        darkMode: showcaseDark
        imagesFolder: showcaseImages
        markdown: "# Heading one\n\nA paragraph with **bold**, *italic*, ***both***, ~~struck~~, "
                  + "`inline code`, a [link](https://example.com) and math $E = mc^2$ or "
                  + "\\(\\frac{a}{b}\\) inline; an error \\(\\frac{a}{\\) stays red.\n\n"
                  + "## Heading two\n\n### Heading three\n\n#### Heading four\n\n"
                  + "- first bullet\n  - nested hollow\n    - nested square\n- second bullet\n\n"
                  + "3. three\n4. four\n\n- [x] done task\n- [ ] open task\n\n"
                  + "> A quote with *emphasis*\n> on two lines.\n\n---\n\n"
                  + "| Name | Price | Note |\n|:---|---:|:---:|\n| apple | 1.50 | fresh |\n"
                  + "| pear | 12.00 |\n\n"
                  + "```python\ndef greet(name):\n    # say hello\n    return f\"hi {name}\" * 3\n```\n\n"
                  + "```cpp\n#include <vector>\nint main() { std::vector<int> v{1, 2}; return 0; }\n```\n\n"
                  + "```\necho \"$HOME\" | grep -c home  # a very long line that keeps going and going well past the right edge of the block\n```\n\n"
                  + "$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$\n\n"
                  + "![picture](file://markdown_picture.png)\n\n"
                  + "![a broken picture](http://127.0.0.1:1/missing.png)\n"
    }
}
