// The Core Graphics and UIKit drawing names the generated shape drawing code uses, declared just
// far enough for clang -fsyntax-only; included after UIKitStub.h.
#define TRUE 1
#define FALSE 0
typedef const void *CFTypeRef;
// The Ref types point to structs that are left incomplete here. Nothing can look inside them, yet
// each is a type of its own, so clang still complains when a gradient is passed where a colour
// space belongs.
typedef const struct __CFArray *CFArrayRef;
typedef struct CGContext *CGContextRef;
typedef struct CGColorSpace *CGColorSpaceRef;
typedef struct CGGradient *CGGradientRef;
// UIKitStub.h declares this typedef as well. C11 accepts the repetition only while both name the
// same type, so change the two together.
typedef const struct CGPath *CGPathRef;
typedef enum CGLineCap { kCGLineCapButt, kCGLineCapRound, kCGLineCapSquare } CGLineCap;
typedef enum CGLineJoin { kCGLineJoinMiter, kCGLineJoinRound, kCGLineJoinBevel } CGLineJoin;
// The values are separate bits, so both can be asked for at once: 1 | 2 gives 3. In C the int
// result converts back to the enum without a cast.
typedef enum CGGradientDrawingOptions {
    kCGGradientDrawsBeforeStartLocation = 1,
    kCGGradientDrawsAfterEndLocation = 2
} CGGradientDrawingOptions;
double fabs(double value);
CGRect CGRectInset(CGRect rect, CGFloat dx, CGFloat dy);
CGContextRef UIGraphicsGetCurrentContext(void);
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextRotateCTM(CGContextRef c, CGFloat angle);
void CGContextAddPath(CGContextRef c, CGPathRef path);
void CGContextClip(CGContextRef c);
void CGContextReplacePathWithStrokedPath(CGContextRef c);
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
void CGContextSetLineCap(CGContextRef c, CGLineCap cap);
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join);
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat *lengths, unsigned long count);
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color);
CGRect CGContextGetClipBoundingBox(CGContextRef c);
void CGContextDrawLinearGradient(CGContextRef c, CGGradientRef gradient, CGPoint start, CGPoint end,
                                 CGGradientDrawingOptions options);
void CGContextDrawRadialGradient(CGContextRef c, CGGradientRef gradient, CGPoint startCenter, CGFloat startRadius,
                                 CGPoint endCenter, CGFloat endRadius, CGGradientDrawingOptions options);
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
void CGColorSpaceRelease(CGColorSpaceRef space);
// Under ARC an NSArray literal reaches the colors parameter only through a bridge cast, while
// locations is a plain C array of CGFloat.
CGGradientRef CGGradientCreateWithColors(CGColorSpaceRef space, CFArrayRef colors, const CGFloat *locations);
void CGGradientRelease(CGGradientRef gradient);

// A category can only extend an interface clang has already seen, so UIColor must be declared
// before this point.
@interface UIColor (Drawing)
+ (UIColor *)blackColor;
- (void)setFill;
- (void)setStroke;
@end

@interface UIBezierPath : NSObject
+ (instancetype)bezierPath;
+ (instancetype)bezierPathWithRect:(CGRect)rect;
+ (instancetype)bezierPathWithRoundedRect:(CGRect)rect cornerRadius:(CGFloat)cornerRadius;
- (UIBezierPath *)bezierPathByReversingPath;
@property(nonatomic) BOOL usesEvenOddFillRule;
@property(nonatomic) CGLineCap lineCapStyle;
@property(nonatomic) CGLineJoin lineJoinStyle;
@property(nonatomic) CGFloat lineWidth;
@property(nonatomic, readonly) CGRect bounds;
// Being readonly, the path can be handed to CGContextAddPath or to a layer's path, but assigning
// to it fails the check.
@property(nonatomic, readonly) CGPathRef CGPath;
- (void)moveToPoint:(CGPoint)point;
- (void)addLineToPoint:(CGPoint)point;
- (void)addCurveToPoint:(CGPoint)point controlPoint1:(CGPoint)control1 controlPoint2:(CGPoint)control2;
- (void)closePath;
- (void)appendPath:(UIBezierPath *)path;
- (void)addClip;
- (void)fill;
- (void)stroke;
- (void)setLineDash:(const CGFloat *)pattern count:(NSInteger)count phase:(CGFloat)phase;
@end
